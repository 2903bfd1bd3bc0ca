/* The bundled sample: a small PE32+ DLL with exports (named, by ordinal only and a
 * forwarder), imports, a delay-loaded import, resources and a debug directory. */
#include <windows.h>
#include <shlwapi.h>

static volatile LONG counter;

__declspec(dllexport) int SampleAdd(int a, int b) { return a + b; }

__declspec(dllexport) int SampleCount(void) { return InterlockedIncrement(&counter); }

__declspec(dllexport) DWORD SampleTicks(void) { return GetTickCount(); }

/* Resolved through the delay-load helper on first use. */
__declspec(dllexport) BOOL SampleIsDirectory(const char *path) { return PathIsDirectoryA(path); }

__declspec(dllexport) int SampleJump(int selector) {
  switch (selector) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 37;
    case 3: return 41;
    case 4: return 59;
    case 5: return 67;
    default: return -1;
  }
}

int SampleHidden(void) { return 7; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) counter = 0;
  return TRUE;
}
