#pragma once

#include <windows.h>

// Functions that not every Windows has, or that would add a DLL to the program's imports,
// looked up as the program runs.
namespace win32 {

// A DLL of the system folder, never one beside the program.
inline HMODULE systemLibrary(const wchar_t *name)
{
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The function of that name in the library, or null where either is missing.
template <typename Function> Function lookUp(HMODULE library, const char *name)
{
    // Through void (*)(), the one function type every other may be cast from without a warning.
    return library ? reinterpret_cast<Function>(
                         reinterpret_cast<void (*)()>(GetProcAddress(library, name)))
                   : nullptr;
}

} // namespace win32
