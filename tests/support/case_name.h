// The name of a parameterised case as a test name: its description with
// every character that a test name cannot hold turned into '_'.
#pragma once

#include <ctype.h>

#include <string>

#include <gtest/gtest.h>

inline std::string CaseName(const char* description)
{
    std::string name;
    for (const char* p = description; *p != '\0'; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case by its `name` field.
struct NamedCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return CaseName(info.param.name);
    }
};
