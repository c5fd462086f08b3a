/* script/wine-trap-numbers.c -- preloaded into 32-bit Wine under qemu-user, which leaves the
 * trap number of a fault's signal context at -1. Wine derives the Windows exception code
 * from that number, so without it an access violation arrives as an illegal instruction
 * (0xC000001D) and a division by zero as an integer overflow (0xC0000090). This wraps the
 * handlers Wine installs for the fault signals and, when the trap number is missing,
 * rebuilds it from the signal and si_code before Wine's handler runs.
 * Built by script/i386-emulation with gcc -m32. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ucontext.h>

enum {
    kTrapDivide = 0,
    kTrapDebug = 1,
    kTrapBreakpoint = 3,
    kTrapOverflow = 4,
    kTrapInvalidOpcode = 6,
    kTrapPageFault = 14,
    kTrapFpu = 16,
    kTrapAlignment = 17
};

typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);
typedef void (*HandlerFn)(int, siginfo_t*, void*);

/* The program's own handlers, by signal number; only the fault signals are wrapped. */
static struct sigaction programHandler[SIGSYS + 1];

static int wrapped(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int trapNumber(int sig, int code) {
    switch (sig) {
        case SIGSEGV:
            return kTrapPageFault;
        case SIGBUS:
            return code == BUS_ADRALN ? kTrapAlignment : kTrapPageFault;
        case SIGILL:
            return kTrapInvalidOpcode;
        case SIGFPE:
            if (code == FPE_INTDIV) return kTrapDivide;
            if (code == FPE_INTOVF) return kTrapOverflow;
            return kTrapFpu;
        default:
            return code == TRAP_TRACE ? kTrapDebug : kTrapBreakpoint;
    }
}

static void faultHandler(int sig, siginfo_t* info, void* context) {
    ucontext_t* uc = context;
    if (uc != NULL && uc->uc_mcontext.gregs[REG_TRAPNO] == -1)
        uc->uc_mcontext.gregs[REG_TRAPNO] = trapNumber(sig, info != NULL ? info->si_code : 0);
    const struct sigaction* program = &programHandler[sig];
    if (program->sa_flags & SA_SIGINFO)
        program->sa_sigaction(sig, info, context);
    else if (program->sa_handler != SIG_DFL && program->sa_handler != SIG_IGN)
        program->sa_handler(sig);
}

static SigactionFn realSigaction(void) {
    static SigactionFn real;
    if (real == NULL) real = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    return real;
}

int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
    if (!wrapped(sig)) return realSigaction()(sig, action, old);
    const struct sigaction previous = programHandler[sig];
    if (action != NULL &&
        (action->sa_flags & SA_SIGINFO || (action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN))) {
        struct sigaction wrapper = *action;
        wrapper.sa_flags |= SA_SIGINFO;
        wrapper.sa_sigaction = faultHandler;
        programHandler[sig] = *action;
        if (realSigaction()(sig, &wrapper, old) != 0) {
            programHandler[sig] = previous;
            return -1;
        }
    } else if (realSigaction()(sig, action, old) != 0) {
        return -1;
    } else if (action != NULL) {
        programHandler[sig] = *action;
    }
    /* The program sees its own handler, never the wrapper. */
    if (old != NULL && old->sa_sigaction == faultHandler) *old = previous;
    return 0;
}
