// The contract between an image editor (the host) and an export module:
// the parameter block of an export, the host's buffer suite, the About
// block, the platform data, the selectors, the result codes and the
// signature of the module's entry point.  Shared by the module and by every
// program that plays the host.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define EXPORT_API_CALL __cdecl
#else
#define EXPORT_API_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t OSErr;
typedef unsigned char Boolean;
typedef int32_t Fixed; // 16.16 fixed point
typedef int32_t BufferID;

// Result codes.
enum {
    noErr = 0,
    writErr = -20,
    openErr = -23,
    memFullErr = -108,
    userCanceledErr = -128,
    exportBadParameters = -30200,
    exportBadMode = -30201
};

// Selectors of the entry point.
enum {
    exportSelectorAbout = 0,
    exportSelectorStart = 1,
    exportSelectorContinue = 2,
    exportSelectorFinish = 3,
    exportSelectorPrepare = 4
};

// Image modes; the module exports RGB color only.
enum { plugInModeGrayScale = 1, plugInModeIndexedColor = 2, plugInModeRGBColor = 3 };

typedef struct Point16 {
    int16_t v; // rows
    int16_t h; // columns
} Point16;

typedef struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} Rect16;

typedef Boolean(EXPORT_API_CALL* TestAbortProc)(void);
typedef void(EXPORT_API_CALL* ProgressProc)(int32_t done, int32_t total);

// The host's buffer suite.  A module accepts only version 2 with at least
// five procedures.
enum { kCurrentBufferProcsVersion = 2, kCurrentBufferProcsCount = 5 };

typedef OSErr(EXPORT_API_CALL* AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef char*(EXPORT_API_CALL* LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void(EXPORT_API_CALL* UnlockBufferProc)(BufferID bufferID);
typedef void(EXPORT_API_CALL* FreeBufferProc)(BufferID bufferID);
typedef int32_t(EXPORT_API_CALL* BufferSpaceProc)(void);

typedef struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
} BufferProcs;

// What the host tells about its window system; the first field is the
// handle of the host's main window.
typedef struct PlatformData {
    intptr_t hwnd;
} PlatformData;

// Parameter block of the About selector: its first field points at the
// platform data.
typedef struct AboutRecord {
    PlatformData* platformData;
    char reserved[252];
} AboutRecord;

// Room for a path of up to 254 bytes plus its terminator, from the second
// byte of `filename` on (the first byte is the host's length byte).
enum { kExportFilenameBytes = 256 };
enum { kExportPathBytes = kExportFilenameBytes - 1 };

// Parameter block of the Start, Continue, Finish and Prepare selectors.
// serialNumber, depth and rowBytes are part of the block but the module never
// consults them.
typedef struct ExportRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    int32_t maxData;
    int16_t imageMode;
    Point16 imageSize;
    int16_t depth;
    int16_t planes;
    Fixed imageHRes;
    Fixed imageVRes;
    Rect16 theRect;
    int16_t loPlane;
    int16_t hiPlane;
    void* data;
    int32_t rowBytes;
    unsigned char filename[kExportFilenameBytes];
    Boolean dirty;
    PlatformData* platformData;
    BufferProcs* bufferProcs;
    char reserved[64];
} ExportRecord;

// The host's per-module data slot: one machine word, zero until the module
// stores something there.  It is 32 bits on the 32-bit target and pointer
// sized on a 64-bit one.
typedef intptr_t ExportDataSlot;

typedef void(EXPORT_API_CALL* ExportEntryProc)(int16_t selector, void* parameterBlock,
                                               ExportDataSlot* dataSlot, int16_t* resultOut);

// Name of the entry point, as the module's property list gives it.
#define EXPORT_ENTRY_NAME "ENTRYPOINT"

#ifdef __cplusplus
}
#endif
