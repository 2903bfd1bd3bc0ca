// The program's only way into libcorvane: routines fetched from its ordinal table.
#pragma once
#include "corvane/corvane.h"

namespace tarvex {

// Returns the routine at an ordinal as the given function-pointer type (null when unused).
template <typename Fn>
Fn CorvaneFn(int ordinal) {
  static const CvAnyFn* const table = CorvaneOrdinalTable();
  if (ordinal <= 0 || ordinal >= CvOrdCount) return nullptr;
  return reinterpret_cast<Fn>(table[ordinal]);
}

}  // namespace tarvex
