// Multiplies two 32-bit values and divides the 64-bit product, rounding to the nearest (halves
// away from zero). -1 when the divisor is 0 or the result does not fit in 32 bits.
#pragma once

int MulDiv(int number, int numerator, int denominator);
