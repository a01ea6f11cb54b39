// Where each input of a batch is written, worked out and checked before any file is touched.
#pragma once

#include <string>
#include <vector>

namespace wavio_batch {

// One input and the files it is written to, each a path in the output folder.
struct BatchItem {
  std::string input;
  std::vector<std::string> outputs;
};

// The names in the output folder that an input is written to, from the input's file name.
using OutputNames = std::vector<std::string> (*)(const std::string& file_name);

// The input's own file name: what convert and pshift write.
std::vector<std::string> same_name(const std::string& file_name);

// Pairs `inputs` with their outputs in `out_dir`. Refuses, with `*error` naming the files, an
// input that is no file name (empty, "-", a folder's path), two inputs whose outputs would have
// one name, and an output that is one of the inputs.
bool plan_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                OutputNames names, std::vector<BatchItem>* items, std::string* error);

}  // namespace wavio_batch
