// The system call behind the Save dialog, reached through a pointer so that
// a test can stand in for the user and read the exact request.  It is the
// system's GetSaveFileNameA unless a test replaces it.
#pragma once

#include <windows.h>

#include <commdlg.h>

typedef BOOL(WINAPI* SaveFileNameProc)(LPOPENFILENAMEA);
extern SaveFileNameProc saveFileNameProc;
