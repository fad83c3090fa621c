// A small shared object for the code-patch tests: routines that the tests redirect, and one that
// calls another through the object's own PLT (so a GOT entry of this object can be redirected).

#define TSL_PAD asm volatile("nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop")

extern "C" {

__attribute__((noinline, visibility("default"))) int TslLibValue(int x)
{
    TSL_PAD;
    return x + 100;
}

__attribute__((noinline, visibility("default"))) int TslLibTwice(int x)
{
    TSL_PAD;
    return TslLibValue(x) * 2;
}

}

// One byte long: too short for any jump.
asm(".text\n.globl TslLibRet\n.type TslLibRet, @function\nTslLibRet:\n ret\n.size TslLibRet, 1\n");
