// Included before every C++ source of the Windows build (by cmake/mingw-w64-x86_64.cmake).
//
// With C++23, libstdc++ makes std::type_info::operator== constexpr, and so inline. On mingw-w64 the
// ABI keeps that comparison out of line (the compiler predefines __GXX_TYPEINFO_EQUALITY_INLINE to
// 0), and libstdc++.a's tinfo.o carries the one true definition. A build that does not inline every
// call (no optimisation, or an optimiser that declines) then emits a COMDAT copy of the inline body
// in our objects, and the static link fails with "multiple definition of
// std::type_info::operator==" against tinfo.o: a COMDAT copy and a plain definition may not meet
// in a PE image. Marking the inline body always_inline means no copy is ever emitted, so tinfo.o's
// definition stays the only one; the inline body only calls __equal, which tinfo.o also defines.
//
// <typeinfo> spells the constexpr of that operator (and of nothing else) with
// _GLIBCXX23_CONSTEXPR, so widening that macro while <typeinfo> is read, and restoring it after,
// touches that one operator only.
#pragma once

#if defined(__cplusplus) && __cplusplus > 202002L && defined(__GXX_TYPEINFO_EQUALITY_INLINE) && \
    !__GXX_TYPEINFO_EQUALITY_INLINE && !defined(_TYPEINFO)
#include <bits/c++config.h>
#pragma push_macro("_GLIBCXX23_CONSTEXPR")
#undef _GLIBCXX23_CONSTEXPR
#define _GLIBCXX23_CONSTEXPR constexpr __attribute__((__always_inline__))
#include <typeinfo>
#pragma pop_macro("_GLIBCXX23_CONSTEXPR")
#endif
