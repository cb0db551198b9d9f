// The worker thread count written in the environment, read the same way on
// every platform.
#pragma once

// A thread count of one or two decimal digits, 1 to 64; 0 for anything else.
inline int ThreadCountFromText(const char* text)
{
    int count = 0;
    for (int k = 0; text[k] != '\0'; ++k) {
        if (k == 2 || text[k] < '0' || text[k] > '9')
            return 0;
        count = count * 10 + (text[k] - '0');
    }
    return count >= 1 && count <= 64 ? count : 0;
}
