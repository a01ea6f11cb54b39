// The one table of vector paths and their kernels: which paths this processor has and what they
// are called. That every path gives the same bits is checked beside each kernel's users.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vector_kernels.hpp"
#include "vector_path.hpp"

namespace {

TEST(VectorKernels, ThePathsThisProcessorHasAreNamedAndThePlainOneIsAlwaysThere) {
  const std::vector<pshift::VectorPath> paths = pshift::supported_vector_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), pshift::VectorPath::plain);
  EXPECT_EQ(paths.back(), pshift::best_vector_path());
#if PSHIFT_X86_VECTORS
  EXPECT_TRUE(pshift::vector_path_supported(pshift::VectorPath::sse2));
#else
  EXPECT_EQ(paths.size(), 1u);
#endif
  std::set<std::string> names;
  for (const pshift::VectorPath path : {pshift::VectorPath::plain, pshift::VectorPath::sse2,
                                        pshift::VectorPath::avx2, pshift::VectorPath::avx512}) {
    const pshift::VectorKernels& k = pshift::kernels_for(path);
    EXPECT_STREQ(k.name, pshift::vector_path_name(path));
    EXPECT_EQ(k.supported, pshift::vector_path_supported(path));
    names.insert(k.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"plain (portable C++)", "SSE2 (128-bit)",
                                          "AVX2 (256-bit)", "AVX-512 (512-bit)"}));
  const auto unknown = static_cast<pshift::VectorPath>(9);
  EXPECT_STREQ(pshift::vector_path_name(unknown), "unknown");
  EXPECT_FALSE(pshift::vector_path_supported(unknown));
}

}  // namespace
