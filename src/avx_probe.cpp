/*
 * Joins the live CPUID and XGETBV readers to the AVX rule.
 */
#include "avx_rule.h"
#include "cpu_instructions.h"
#include "launcher.h"

bool isAvxSupported()
{
    return avxUsable(cpuidLeaf1Ecx(), readXcr0);
}
