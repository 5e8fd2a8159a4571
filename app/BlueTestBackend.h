// Backend side of the device test interface: what stands behind the nine calls of
// BlueTest.h. The program includes only BlueTest.h; tests and a future binding
// of a real device test library include this.
#pragma once

#include "BlueTest.h"

// The whole contract in one place. Each method answers one call of BlueTest.h with
// the same arguments and result; the defaults are the stubs this program ships:
// they reach no device, write nothing into the buffers and report success.
// Called from the worker threads, one call at a time; an implementation that keeps
// state across calls guards it itself.
class TestEngineBackend {
public:
    virtual ~TestEngineBackend() = default;

    virtual int Open() { return 1; }
    virtual void Close() {}
    virtual int ReadFwVersion(char (&)[TE_TEXT_SIZE]) { return 1; }
    virtual int ReadAllParams(char (&)[TE_TEXT_SIZE], char (&)[TE_TEXT_SIZE],
                              char (&)[TE_TEXT_SIZE], char (&)[TE_TEXT_SIZE],
                              char (&)[TE_FREE_TEXT_SIZE]) {
        return 1;
    }
    virtual int WriteBtName(const char*) { return 1; }
    virtual int WriteBtAdd(const char*, const char*, const char*) { return 1; }
    virtual int WriteXtalLoadCap(int) { return 1; }
    virtual int WriteXtalTrim(int) { return 1; }
    virtual int WriteAll(const char*, const char*, const char*, const char*, int, int,
                         const char*) {
        return 1;
    }
};

// Puts `backend` behind the calls; nullptr restores the stubs. The caller keeps it
// alive until it is replaced, and replaces it only while no worker runs.
void SetTestEngineBackend(TestEngineBackend* backend);

// Installs a backend for the life of a scope.
class ScopedTestEngineBackend {
public:
    explicit ScopedTestEngineBackend(TestEngineBackend& backend) { SetTestEngineBackend(&backend); }
    ~ScopedTestEngineBackend() { SetTestEngineBackend(nullptr); }
    ScopedTestEngineBackend(const ScopedTestEngineBackend&) = delete;
    ScopedTestEngineBackend& operator=(const ScopedTestEngineBackend&) = delete;
};
