// The failure model of both tools: every failure is an Exception carrying a class
// name and a message (both reported to the user exactly), and the place in the
// program where it was raised.
#pragma once

#include <cstdint>
#include <exception>

#include "common/bytes.h"

class Exception : public std::exception {
 public:
  explicit Exception(Bytes message);

  virtual const char* ClassName() const noexcept { return "Exception"; }
  const Bytes& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // Where the failure was raised, as an offset from the program's load address.
  std::uintptr_t Address() const noexcept { return address_; }

 private:
  Bytes message_;
  std::uintptr_t address_;
};

// Declares a failure class Name derived from Base whose ClassName() is "Name".
#define DECLARE_EXCEPTION_CLASS(Name, Base)                               \
  class Name : public Base {                                              \
   public:                                                                \
    using Base::Base;                                                     \
    const char* ClassName() const noexcept override { return #Name; }     \
  }

// A file the user named cannot be used. The message names the file and the cause
// ("cannot open log run.log: No such file or directory"); a program reports it as a
// line of its own after its name, not as a failure report.
DECLARE_EXCEPTION_CLASS(ENamedFileError, Exception);

// A failed file or console operation. The code is a system error number in the
// numbering the tools report (see system_error.h); the message comes from it:
// 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", any other "I/O error %d"; an errno without a mapping
// (kUnmappedErrno | errno, see system_error.h) gives "I/O error <errno>".
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int ErrorCode() const noexcept { return code_; }

 private:
  int code_;
};
