// A netrc file of a test, named by $NETRC while it lasts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/bytes.h"

class TestNetrc {
 public:
  // name: the file's name in the test directory, made unique to this test process.
  TestNetrc(const std::string& name, const Bytes& text, mode_t mode = 0600)
      : path_(::testing::TempDir() + name + std::to_string(getpid())) {
    unlink(path_.c_str());
    std::ofstream(path_, std::ios::binary) << text;
    chmod(path_.c_str(), mode);
    setenv("NETRC", path_.c_str(), 1);
  }
  ~TestNetrc() {
    unlink(path_.c_str());
    unsetenv("NETRC");
  }
  TestNetrc(const TestNetrc&) = delete;
  TestNetrc& operator=(const TestNetrc&) = delete;
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
};
