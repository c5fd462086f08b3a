// tests/windows/fault_codes_check.cpp -- the runtime the DLL's tests run on reports a fault
// with the exception code Windows gives it, so a fault of the DLL in a test is diagnosed as
// what it is. Under qemu-user the 32-bit Wine gets these codes from script/i386-emulation's
// trap-number library; without it an access violation arrives as an illegal instruction.
// Each fault is one instruction of known bytes: the handler records what arrived and
// resumes after it.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tests/windows/checks.h"

namespace quorvane::test {
namespace {

constexpr std::uintptr_t kBadAddress = 0x10;

struct Arrived {
    DWORD code = 0;
    ULONG_PTR information[2] = {};
    DWORD parameters = 0;
};

volatile bool armed = false;
volatile int instructionBytes = 0;
Arrived arrived;

LONG CALLBACK recordAndResume(EXCEPTION_POINTERS* pointers) {
    if (!armed) return EXCEPTION_CONTINUE_SEARCH;
    armed = false;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    arrived.code = record.ExceptionCode;
    arrived.parameters = record.NumberParameters;
    for (DWORD i = 0; i < 2 && i < record.NumberParameters; ++i)
        arrived.information[i] = record.ExceptionInformation[i];
    const auto next = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) + instructionBytes;
#ifdef _WIN64
    pointers->ContextRecord->Rip = next;
#else
    pointers->ContextRecord->Eip = next;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The same bytes mean the same instruction in 32- and 64-bit code, on eax/rax.
void readBadAddress() {
    std::uintptr_t address = kBadAddress;
    asm volatile(".byte 0x8b, 0x00" : "+a"(address) : : "memory");  // mov eax, [eax]
}
void writeBadAddress() {
    std::uintptr_t address = kBadAddress;
    asm volatile(".byte 0x89, 0x00" : : "a"(address) : "memory");  // mov [eax], eax
}
void divideByZero() {
    int low = 1, high = 0;
    asm volatile(".byte 0xf7, 0xf9" : "+a"(low), "+d"(high) : "c"(0));  // idiv ecx
}
void breakpoint() { asm volatile(".byte 0xcc"); }                // int3
void illegalInstruction() { asm volatile(".byte 0x0f, 0x0b"); }  // ud2

}  // namespace
}  // namespace quorvane::test

int main() {
    using namespace quorvane::test;
    Checks checks;
    AddVectoredExceptionHandler(1, recordAndResume);

    constexpr ULONG_PTR kNone = ~ULONG_PTR{0};
    const struct {
        const char* name;
        void (*fault)();
        int bytes;
        DWORD code;
        ULONG_PTR access;  // ExceptionInformation[0] of an access violation: 0 read, 1 write
    } cases[] = {
        {"read of an unmapped address", readBadAddress, 2, EXCEPTION_ACCESS_VIOLATION, 0},
        {"write to an unmapped address", writeBadAddress, 2, EXCEPTION_ACCESS_VIOLATION, 1},
        {"integer division by zero", divideByZero, 2, EXCEPTION_INT_DIVIDE_BY_ZERO, kNone},
        {"breakpoint", breakpoint, 1, EXCEPTION_BREAKPOINT, kNone},
        {"illegal instruction", illegalInstruction, 2, EXCEPTION_ILLEGAL_INSTRUCTION, kNone},
    };
    for (const auto& c : cases) {
        arrived = Arrived{};
        instructionBytes = c.bytes;
        armed = true;
        c.fault();
        const bool handled = !armed;
        armed = false;
        if (!checks.expect(handled, c.name, "no exception reached the handler")) continue;
        checks.expectNumber(arrived.code, c.code, std::string(c.name) + ": exception code");
        if (c.access == kNone) continue;
        checks.expect(arrived.parameters == 2, std::string(c.name) + ": parameters",
                      std::to_string(arrived.parameters));
        checks.expectNumber(arrived.information[0], c.access, std::string(c.name) + ": read or write");
        checks.expectNumber(arrived.information[1], kBadAddress, std::string(c.name) + ": address");
    }
    return checks.finish();
}
