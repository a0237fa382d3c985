#pragma once
// One error hierarchy for the whole program. Callers that show a failure to the
// user catch qm::base::Error and show what() after their own lead-in.
#include <stdexcept>
#include <string>

namespace qm::base {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Malformed input: a parser or decoder met data it cannot use. The message says
// what was wrong in plain words ("bad PNG header").
struct ValueError : Error {
  using Error::Error;
};

// Arithmetic that would not fit its integer type.
struct OverflowError : Error {
  using Error::Error;
};

// A value outside the range an operation accepts.
struct RangeError : Error {
  using Error::Error;
};

// An index past the end of a list.
struct IndexError : Error {
  using Error::Error;
};

// A file or folder could not be read, written, created or moved.
struct IoError : Error {
  using Error::Error;
};

}  // namespace qm::base
