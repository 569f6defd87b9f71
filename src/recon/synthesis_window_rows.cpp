#include "recon/synthesis.h"

namespace {
// The window coefficients are multiples of 2^-16, so n * kWindowUnit is exact.
constexpr float kWindowUnit = 1.0f / 65536;
}  // namespace

// Row j lists the 16 taps that output sample j of a slot uses, D[j], D[32 + j],
// ..., D[480 + j], each written as D * 65536.
const float SynthesisWindow[512] = {
    // j = 0
    0 * kWindowUnit, -29 * kWindowUnit, 213 * kWindowUnit, -459 * kWindowUnit,
    2037 * kWindowUnit, -5153 * kWindowUnit, 6574 * kWindowUnit, -37489 * kWindowUnit,
    75038 * kWindowUnit, 37489 * kWindowUnit, 6574 * kWindowUnit, 5153 * kWindowUnit,
    2037 * kWindowUnit, 459 * kWindowUnit, 213 * kWindowUnit, 29 * kWindowUnit,
    // j = 1
    -1 * kWindowUnit, -31 * kWindowUnit, 218 * kWindowUnit, -519 * kWindowUnit,
    2000 * kWindowUnit, -5517 * kWindowUnit, 5959 * kWindowUnit, -39336 * kWindowUnit,
    74992 * kWindowUnit, 35640 * kWindowUnit, 7134 * kWindowUnit, 4788 * kWindowUnit,
    2063 * kWindowUnit, 401 * kWindowUnit, 208 * kWindowUnit, 26 * kWindowUnit,
    // j = 2
    -1 * kWindowUnit, -35 * kWindowUnit, 222 * kWindowUnit, -581 * kWindowUnit,
    1952 * kWindowUnit, -5879 * kWindowUnit, 5288 * kWindowUnit, -41176 * kWindowUnit,
    74856 * kWindowUnit, 33791 * kWindowUnit, 7640 * kWindowUnit, 4425 * kWindowUnit,
    2080 * kWindowUnit, 347 * kWindowUnit, 202 * kWindowUnit, 24 * kWindowUnit,
    // j = 3
    -1 * kWindowUnit, -38 * kWindowUnit, 225 * kWindowUnit, -645 * kWindowUnit,
    1893 * kWindowUnit, -6237 * kWindowUnit, 4561 * kWindowUnit, -43006 * kWindowUnit,
    74630 * kWindowUnit, 31947 * kWindowUnit, 8092 * kWindowUnit, 4063 * kWindowUnit,
    2087 * kWindowUnit, 294 * kWindowUnit, 196 * kWindowUnit, 21 * kWindowUnit,
    // j = 4
    -1 * kWindowUnit, -41 * kWindowUnit, 227 * kWindowUnit, -711 * kWindowUnit,
    1822 * kWindowUnit, -6589 * kWindowUnit, 3776 * kWindowUnit, -44821 * kWindowUnit,
    74313 * kWindowUnit, 30112 * kWindowUnit, 8492 * kWindowUnit, 3705 * kWindowUnit,
    2085 * kWindowUnit, 244 * kWindowUnit, 190 * kWindowUnit, 19 * kWindowUnit,
    // j = 5
    -1 * kWindowUnit, -45 * kWindowUnit, 228 * kWindowUnit, -779 * kWindowUnit,
    1739 * kWindowUnit, -6935 * kWindowUnit, 2935 * kWindowUnit, -46617 * kWindowUnit,
    73908 * kWindowUnit, 28289 * kWindowUnit, 8840 * kWindowUnit, 3351 * kWindowUnit,
    2075 * kWindowUnit, 197 * kWindowUnit, 183 * kWindowUnit, 17 * kWindowUnit,
    // j = 6
    -1 * kWindowUnit, -49 * kWindowUnit, 228 * kWindowUnit, -848 * kWindowUnit,
    1644 * kWindowUnit, -7271 * kWindowUnit, 2037 * kWindowUnit, -48390 * kWindowUnit,
    73415 * kWindowUnit, 26482 * kWindowUnit, 9139 * kWindowUnit, 3004 * kWindowUnit,
    2057 * kWindowUnit, 153 * kWindowUnit, 176 * kWindowUnit, 16 * kWindowUnit,
    // j = 7
    -2 * kWindowUnit, -53 * kWindowUnit, 227 * kWindowUnit, -919 * kWindowUnit,
    1535 * kWindowUnit, -7597 * kWindowUnit, 1082 * kWindowUnit, -50137 * kWindowUnit,
    72835 * kWindowUnit, 24694 * kWindowUnit, 9389 * kWindowUnit, 2663 * kWindowUnit,
    2032 * kWindowUnit, 111 * kWindowUnit, 169 * kWindowUnit, 14 * kWindowUnit,
    // j = 8
    -2 * kWindowUnit, -58 * kWindowUnit, 224 * kWindowUnit, -991 * kWindowUnit,
    1414 * kWindowUnit, -7910 * kWindowUnit, 70 * kWindowUnit, -51853 * kWindowUnit,
    72169 * kWindowUnit, 22929 * kWindowUnit, 9592 * kWindowUnit, 2330 * kWindowUnit,
    2001 * kWindowUnit, 72 * kWindowUnit, 161 * kWindowUnit, 13 * kWindowUnit,
    // j = 9
    -2 * kWindowUnit, -63 * kWindowUnit, 221 * kWindowUnit, -1064 * kWindowUnit,
    1280 * kWindowUnit, -8209 * kWindowUnit, -998 * kWindowUnit, -53534 * kWindowUnit,
    71420 * kWindowUnit, 21189 * kWindowUnit, 9750 * kWindowUnit, 2006 * kWindowUnit,
    1962 * kWindowUnit, 36 * kWindowUnit, 154 * kWindowUnit, 11 * kWindowUnit,
    // j = 10
    -2 * kWindowUnit, -68 * kWindowUnit, 215 * kWindowUnit, -1137 * kWindowUnit,
    1131 * kWindowUnit, -8491 * kWindowUnit, -2122 * kWindowUnit, -55178 * kWindowUnit,
    70590 * kWindowUnit, 19478 * kWindowUnit, 9863 * kWindowUnit, 1692 * kWindowUnit,
    1919 * kWindowUnit, 2 * kWindowUnit, 147 * kWindowUnit, 10 * kWindowUnit,
    // j = 11
    -3 * kWindowUnit, -73 * kWindowUnit, 208 * kWindowUnit, -1210 * kWindowUnit,
    970 * kWindowUnit, -8755 * kWindowUnit, -3300 * kWindowUnit, -56778 * kWindowUnit,
    69679 * kWindowUnit, 17799 * kWindowUnit, 9935 * kWindowUnit, 1388 * kWindowUnit,
    1870 * kWindowUnit, -29 * kWindowUnit, 139 * kWindowUnit, 9 * kWindowUnit,
    // j = 12
    -3 * kWindowUnit, -79 * kWindowUnit, 200 * kWindowUnit, -1283 * kWindowUnit,
    794 * kWindowUnit, -8998 * kWindowUnit, -4533 * kWindowUnit, -58333 * kWindowUnit,
    68692 * kWindowUnit, 16155 * kWindowUnit, 9966 * kWindowUnit, 1095 * kWindowUnit,
    1817 * kWindowUnit, -57 * kWindowUnit, 132 * kWindowUnit, 8 * kWindowUnit,
    // j = 13
    -4 * kWindowUnit, -85 * kWindowUnit, 189 * kWindowUnit, -1356 * kWindowUnit,
    605 * kWindowUnit, -9219 * kWindowUnit, -5818 * kWindowUnit, -59838 * kWindowUnit,
    67629 * kWindowUnit, 14548 * kWindowUnit, 9959 * kWindowUnit, 814 * kWindowUnit,
    1759 * kWindowUnit, -83 * kWindowUnit, 125 * kWindowUnit, 7 * kWindowUnit,
    // j = 14
    -4 * kWindowUnit, -91 * kWindowUnit, 177 * kWindowUnit, -1428 * kWindowUnit,
    402 * kWindowUnit, -9416 * kWindowUnit, -7154 * kWindowUnit, -61289 * kWindowUnit,
    66494 * kWindowUnit, 12980 * kWindowUnit, 9916 * kWindowUnit, 545 * kWindowUnit,
    1698 * kWindowUnit, -106 * kWindowUnit, 117 * kWindowUnit, 7 * kWindowUnit,
    // j = 15
    -5 * kWindowUnit, -97 * kWindowUnit, 163 * kWindowUnit, -1498 * kWindowUnit,
    185 * kWindowUnit, -9585 * kWindowUnit, -8540 * kWindowUnit, -62684 * kWindowUnit,
    65290 * kWindowUnit, 11455 * kWindowUnit, 9838 * kWindowUnit, 288 * kWindowUnit,
    1634 * kWindowUnit, -127 * kWindowUnit, 111 * kWindowUnit, 6 * kWindowUnit,
    // j = 16
    -5 * kWindowUnit, -104 * kWindowUnit, 146 * kWindowUnit, -1567 * kWindowUnit,
    -45 * kWindowUnit, -9727 * kWindowUnit, -9975 * kWindowUnit, -64019 * kWindowUnit,
    64019 * kWindowUnit, 9975 * kWindowUnit, 9727 * kWindowUnit, 45 * kWindowUnit,
    1567 * kWindowUnit, -146 * kWindowUnit, 104 * kWindowUnit, 5 * kWindowUnit,
    // j = 17
    -6 * kWindowUnit, -111 * kWindowUnit, 127 * kWindowUnit, -1634 * kWindowUnit,
    -288 * kWindowUnit, -9838 * kWindowUnit, -11455 * kWindowUnit, -65290 * kWindowUnit,
    62684 * kWindowUnit, 8540 * kWindowUnit, 9585 * kWindowUnit, -185 * kWindowUnit,
    1498 * kWindowUnit, -163 * kWindowUnit, 97 * kWindowUnit, 5 * kWindowUnit,
    // j = 18
    -7 * kWindowUnit, -117 * kWindowUnit, 106 * kWindowUnit, -1698 * kWindowUnit,
    -545 * kWindowUnit, -9916 * kWindowUnit, -12980 * kWindowUnit, -66494 * kWindowUnit,
    61289 * kWindowUnit, 7154 * kWindowUnit, 9416 * kWindowUnit, -402 * kWindowUnit,
    1428 * kWindowUnit, -177 * kWindowUnit, 91 * kWindowUnit, 4 * kWindowUnit,
    // j = 19
    -7 * kWindowUnit, -125 * kWindowUnit, 83 * kWindowUnit, -1759 * kWindowUnit,
    -814 * kWindowUnit, -9959 * kWindowUnit, -14548 * kWindowUnit, -67629 * kWindowUnit,
    59838 * kWindowUnit, 5818 * kWindowUnit, 9219 * kWindowUnit, -605 * kWindowUnit,
    1356 * kWindowUnit, -189 * kWindowUnit, 85 * kWindowUnit, 4 * kWindowUnit,
    // j = 20
    -8 * kWindowUnit, -132 * kWindowUnit, 57 * kWindowUnit, -1817 * kWindowUnit,
    -1095 * kWindowUnit, -9966 * kWindowUnit, -16155 * kWindowUnit, -68692 * kWindowUnit,
    58333 * kWindowUnit, 4533 * kWindowUnit, 8998 * kWindowUnit, -794 * kWindowUnit,
    1283 * kWindowUnit, -200 * kWindowUnit, 79 * kWindowUnit, 3 * kWindowUnit,
    // j = 21
    -9 * kWindowUnit, -139 * kWindowUnit, 29 * kWindowUnit, -1870 * kWindowUnit,
    -1388 * kWindowUnit, -9935 * kWindowUnit, -17799 * kWindowUnit, -69679 * kWindowUnit,
    56778 * kWindowUnit, 3300 * kWindowUnit, 8755 * kWindowUnit, -970 * kWindowUnit,
    1210 * kWindowUnit, -208 * kWindowUnit, 73 * kWindowUnit, 3 * kWindowUnit,
    // j = 22
    -10 * kWindowUnit, -147 * kWindowUnit, -2 * kWindowUnit, -1919 * kWindowUnit,
    -1692 * kWindowUnit, -9863 * kWindowUnit, -19478 * kWindowUnit, -70590 * kWindowUnit,
    55178 * kWindowUnit, 2122 * kWindowUnit, 8491 * kWindowUnit, -1131 * kWindowUnit,
    1137 * kWindowUnit, -215 * kWindowUnit, 68 * kWindowUnit, 2 * kWindowUnit,
    // j = 23
    -11 * kWindowUnit, -154 * kWindowUnit, -36 * kWindowUnit, -1962 * kWindowUnit,
    -2006 * kWindowUnit, -9750 * kWindowUnit, -21189 * kWindowUnit, -71420 * kWindowUnit,
    53534 * kWindowUnit, 998 * kWindowUnit, 8209 * kWindowUnit, -1280 * kWindowUnit,
    1064 * kWindowUnit, -221 * kWindowUnit, 63 * kWindowUnit, 2 * kWindowUnit,
    // j = 24
    -13 * kWindowUnit, -161 * kWindowUnit, -72 * kWindowUnit, -2001 * kWindowUnit,
    -2330 * kWindowUnit, -9592 * kWindowUnit, -22929 * kWindowUnit, -72169 * kWindowUnit,
    51853 * kWindowUnit, -70 * kWindowUnit, 7910 * kWindowUnit, -1414 * kWindowUnit,
    991 * kWindowUnit, -224 * kWindowUnit, 58 * kWindowUnit, 2 * kWindowUnit,
    // j = 25
    -14 * kWindowUnit, -169 * kWindowUnit, -111 * kWindowUnit, -2032 * kWindowUnit,
    -2663 * kWindowUnit, -9389 * kWindowUnit, -24694 * kWindowUnit, -72835 * kWindowUnit,
    50137 * kWindowUnit, -1082 * kWindowUnit, 7597 * kWindowUnit, -1535 * kWindowUnit,
    919 * kWindowUnit, -227 * kWindowUnit, 53 * kWindowUnit, 2 * kWindowUnit,
    // j = 26
    -16 * kWindowUnit, -176 * kWindowUnit, -153 * kWindowUnit, -2057 * kWindowUnit,
    -3004 * kWindowUnit, -9139 * kWindowUnit, -26482 * kWindowUnit, -73415 * kWindowUnit,
    48390 * kWindowUnit, -2037 * kWindowUnit, 7271 * kWindowUnit, -1644 * kWindowUnit,
    848 * kWindowUnit, -228 * kWindowUnit, 49 * kWindowUnit, 1 * kWindowUnit,
    // j = 27
    -17 * kWindowUnit, -183 * kWindowUnit, -197 * kWindowUnit, -2075 * kWindowUnit,
    -3351 * kWindowUnit, -8840 * kWindowUnit, -28289 * kWindowUnit, -73908 * kWindowUnit,
    46617 * kWindowUnit, -2935 * kWindowUnit, 6935 * kWindowUnit, -1739 * kWindowUnit,
    779 * kWindowUnit, -228 * kWindowUnit, 45 * kWindowUnit, 1 * kWindowUnit,
    // j = 28
    -19 * kWindowUnit, -190 * kWindowUnit, -244 * kWindowUnit, -2085 * kWindowUnit,
    -3705 * kWindowUnit, -8492 * kWindowUnit, -30112 * kWindowUnit, -74313 * kWindowUnit,
    44821 * kWindowUnit, -3776 * kWindowUnit, 6589 * kWindowUnit, -1822 * kWindowUnit,
    711 * kWindowUnit, -227 * kWindowUnit, 41 * kWindowUnit, 1 * kWindowUnit,
    // j = 29
    -21 * kWindowUnit, -196 * kWindowUnit, -294 * kWindowUnit, -2087 * kWindowUnit,
    -4063 * kWindowUnit, -8092 * kWindowUnit, -31947 * kWindowUnit, -74630 * kWindowUnit,
    43006 * kWindowUnit, -4561 * kWindowUnit, 6237 * kWindowUnit, -1893 * kWindowUnit,
    645 * kWindowUnit, -225 * kWindowUnit, 38 * kWindowUnit, 1 * kWindowUnit,
    // j = 30
    -24 * kWindowUnit, -202 * kWindowUnit, -347 * kWindowUnit, -2080 * kWindowUnit,
    -4425 * kWindowUnit, -7640 * kWindowUnit, -33791 * kWindowUnit, -74856 * kWindowUnit,
    41176 * kWindowUnit, -5288 * kWindowUnit, 5879 * kWindowUnit, -1952 * kWindowUnit,
    581 * kWindowUnit, -222 * kWindowUnit, 35 * kWindowUnit, 1 * kWindowUnit,
    // j = 31
    -26 * kWindowUnit, -208 * kWindowUnit, -401 * kWindowUnit, -2063 * kWindowUnit,
    -4788 * kWindowUnit, -7134 * kWindowUnit, -35640 * kWindowUnit, -74992 * kWindowUnit,
    39336 * kWindowUnit, -5959 * kWindowUnit, 5517 * kWindowUnit, -2000 * kWindowUnit,
    519 * kWindowUnit, -218 * kWindowUnit, 31 * kWindowUnit, 1 * kWindowUnit,
};
