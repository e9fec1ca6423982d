// What the compiler's output needs beyond msvcrt.dll: the entry point, the
// global allocation functions, the pure-call trap and the report.
#include "MsvcAbi.h"

int HostMain(int argc, char** argv);

extern "C" {
// Taken from msvcrt.dll: the command line the way the C run-time splits it.
int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int wildcards, int* startInfo);

int __cdecl _purecall() {
    printf("FAIL: a pure virtual function was called\n");
    fflush(0);
    exit(3);
    return 0;
}

void __cdecl mainCRTStartup() {
    int argc = 0;
    char** argv = 0;
    char** env = 0;
    int startInfo = 0;
    __getmainargs(&argc, &argv, &env, 0, &startInfo);
    exit(HostMain(argc, argv));
}
}

void* operator new(size_t size) { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) { free(block); }
void operator delete(void* block, size_t) { free(block); }

bool Report::Check(bool ok, const char* what) {
    ++checks;
    if (!ok) ++failures;
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    return ok;
}

bool Report::Equal(const char* what, int got, int expected) {
    const bool ok = got == expected;
    ++checks;
    if (!ok) ++failures;
    printf("%s %s: %d", ok ? "ok  " : "FAIL", what, got);
    if (!ok) printf(" (expected %d)", expected);
    printf("\n");
    return ok;
}

int Report::Finish(const char* program) {
    printf("%s: %d checks, %d failed\n", program, checks, failures);
    fflush(0);
    return failures == 0 ? 0 : 1;
}
