// The registry: a per-user file store with typed values under key paths.
//
// The store is one file, <folder>/registry, where the folder is $ORVALIS_REGISTRY_DIR when set,
// else $XDG_CONFIG_HOME/orvalis when that is absolute, else $HOME/.config/orvalis. The file is
// read once per run and again only when another process has replaced it. Every change is
// written atomically (a new file renamed over the old one) under a lock, so a reader never sees a
// torn file. When the folder cannot be written, creating a key or setting a value fails and
// callers keep their defaults. A file that exists but cannot be read (no permission, beyond the
// size limit, not a regular file, not a store) is never replaced: the run starts with the
// defaults, keeps its changes in memory and says so once on standard error; the same holds with
// no home folder, and when another process holds the lock for more than two seconds.
// Key and value names compare without regard to ASCII case, keep their case and may hold any
// character (double quotation marks included).
#pragma once

#include "win32/minwinbase.h"
#include "win32/windef.h"
#include "win32/winerror.h"

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// Opens the key, creating it (and the keys above it) when missing.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                        REGSAM access, const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// A null or empty name is the key's default value. With a null data pointer only the type and
// size are returned; a buffer too small gives ERROR_MORE_DATA with the size needed in *size.
// Missing values give ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
// REG_SZ data are UTF-16 bytes, the terminator included, as the caller gives them.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name);
