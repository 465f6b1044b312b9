// CoreServices for Linux: the part the Tavrune code calls.
#pragma once

#include <cstdint>

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef unsigned char Boolean;

enum : OSErr { noErr = 0, paramErr = -50, fnfErr = -43, dirNFErr = -120, bdNamErr = -37 };

// Atomic add of one; both return the new value.
int32_t OSAtomicIncrement32(volatile int32_t* value);
int32_t OSAtomicDecrement32(volatile int32_t* value);

// Folder lookup. An FSRef names an existing file-system object by its path.
struct FSRef {
  char path[4096];
};

enum : int16_t { kOnAppropriateDisk = -32767, kUserDomain = -32763 };
enum : OSType { kDocumentsFolderType = 0x646F6373 /* 'docs' */ };
enum : Boolean { kDontCreateFolder = 0, kCreateFolder = 1 };

// kDocumentsFolderType is $HOME/Documents (the home folder from the user
// database when HOME is unset); fnfErr when it is missing and not created.
OSErr FSFindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);
// The home folder of the user named user (the current user, by user
// identifier, when user is null or empty) from the user database, zero-
// terminated in out; noErr, fnfErr for an unknown user, bdNamErr when it does
// not fit. The one home lookup of the code base.
OSErr CSGetUserHomeFolder(const char* user, char* out, UInt32 size);
// The path of ref, zero-terminated, in at most maxPathSize bytes.
OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
