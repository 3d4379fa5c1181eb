// Modules and resources.
//
// The program's own resources are the compiled resource script linked into the executable
// (see cmake/Resources.cmake). Other modules are opened as data files only: the PE file's
// resource directory is read, nothing of the module is ever loaded or run.
#pragma once

#include "win32/windef.h"

using FARPROC = INT_PTR (*)();

// Resource types by number.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// NULL gives the program's own module; any other name gives NULL.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// Opens a module for its resources. Only the data-file forms (LOAD_LIBRARY_AS_DATAFILE,
// LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE, LOAD_LIBRARY_AS_IMAGE_RESOURCE) are supported; any other
// request, a missing file, or a file that is not a well-formed PE image gives NULL.
// A name without a directory is searched for in the module search path (see res/resources.h).
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Code is never loaded: always NULL.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Always NULL.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Closes a module opened by LoadLibraryExW. The program's module and unknown handles give FALSE.
BOOL FreeLibrary(HMODULE module);

// Finds a resource by name and type (each a MAKEINTRESOURCEW number, a "#123" string or a
// name compared without regard to ASCII case). A NULL module searches the program itself.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resData);
BOOL FreeResource(HGLOBAL resData);

// Loads string `id` of the module's string table into buf (capacity in units, terminator
// included), truncating; returns the units copied. With capacity 0, *(LPCWSTR*)buf receives a
// read-only pointer to the (unterminated) string and the result is its length. A missing
// string gives 0 (and an empty buf when it has room).
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buf, int bufferMax);
