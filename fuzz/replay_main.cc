// Runs a fuzz target once over each file named on the command line, or each file
// of each folder named there: the regression run of the seed corpora in builds
// without libFuzzer. A path that does not exist or cannot be read, or a folder
// without files, fails the run.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Reads the whole file into bytes; false (with the reason on standard error) when it
// cannot be opened or read.
bool ReadInput(const std::filesystem::path& file, std::string& bytes) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  std::fclose(in);
  if (failed) std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), std::strerror(error));
  return !failed;
}

// The inputs that argument names: the file itself, or the files of the folder.
// False (with the reason on standard error) when there is none.
bool InputsOf(const char* argument, std::vector<std::filesystem::path>& files) {
  std::error_code error;
  const auto status = std::filesystem::status(argument, error);
  if (error) {
    std::fprintf(stderr, "cannot replay %s: %s\n", argument, error.message().c_str());
    return false;
  }
  if (!std::filesystem::is_directory(status)) {
    files.emplace_back(argument);
    return true;
  }
  const std::size_t before = files.size();
  for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "cannot list %s: %s\n", argument, error.message().c_str());
    return false;
  }
  if (files.size() == before) {
    std::fprintf(stderr, "no inputs in folder %s\n", argument);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  bool complete = true;
  for (int i = 1; i < argc; ++i) complete = InputsOf(argv[i], files) && complete;
  int replayed = 0;
  for (const auto& file : files) {
    std::string bytes;
    if (!ReadInput(file, bytes)) {
      complete = false;
      continue;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  std::printf("replayed %d inputs\n", replayed);
  return complete ? 0 : 1;
}
