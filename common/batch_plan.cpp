/*
 * Pairs each input with its output paths in one pass and checks the outputs in a second. The
 * second pass needs the device and inode of every input that could be found, since an output may
 * turn out to be an input that comes later in the list.
 */
#include "batch_plan.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "wavio/wavio.hpp"

namespace wavio_batch {
namespace {

std::string shown(const std::string& path) {
  return wavio::printable_name(path);
}

using FileId = std::pair<dev_t, ino_t>;

}  // namespace

std::vector<std::string> same_name(const std::string& file_name) {
  return {file_name};
}

bool plan_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                OutputNames names, std::vector<BatchItem>* items, std::string* error) {
  // On a refusal the items gathered so far stay in the list, so a caller must go by the result.
  items->clear();
  std::map<FileId, std::string> input_files;
  for (const std::string& input : inputs) {
    if (input.empty() || input == "-") {
      *error = input.empty() ? "an INPUT is an empty name; give a file name"
                             : "- (standard input) cannot be one of a batch's inputs; give "
                               "file names";
      return false;
    }
    const std::string file_name = std::filesystem::path(input).filename().string();
    // filename() is empty for a path that ends in a slash, such as "music/".
    if (file_name.empty() || file_name == "." || file_name == "..") {
      *error = shown(input) + ": names a folder, not a file";
      return false;
    }
    BatchItem item{input, {}};
    for (const std::string& name : names(file_name)) {
      item.outputs.push_back((std::filesystem::path(out_dir) / name).string());
    }
    items->push_back(std::move(item));
    struct stat st {};
    // An input that cannot be found is not refused here; it only stays out of the table.
    if (::stat(input.c_str(), &st) == 0) input_files.emplace(FileId{st.st_dev, st.st_ino}, input);
  }

  // The pointers stay valid because `items` no longer grows.
  std::map<std::string, const std::string*> writers;
  for (const BatchItem& item : *items) {
    for (const std::string& output : item.outputs) {
      // a/x.wav and b/x.wav collide here under same_name, and so does one input listed twice.
      const auto [at, added] = writers.emplace(output, &item.input);
      if (!added) {
        *error = shown(*at->second) + " and " + shown(item.input) + " would both be written to " +
                 shown(output) + "; rename one of them, or write them in two runs";
        return false;
      }
      struct stat st {};
      // stat follows links, so a link in the output folder that leads to an input is caught too.
      if (::stat(output.c_str(), &st) != 0) continue;
      if (const auto same = input_files.find(FileId{st.st_dev, st.st_ino});
          same != input_files.end()) {
        *error = shown(output) + " is the input " + shown(same->second) +
                 " itself, which its output would replace; give another folder with -o";
        return false;
      }
    }
  }
  return true;
}

}  // namespace wavio_batch
