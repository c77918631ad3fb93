// The XML fixture documents of these tests, installed into a sandbox drive.
#pragma once

#include "fixtures/scopedSandbox.h"

#include <fstream>
#include <sstream>
#include <string>

namespace xml_test {

// Text of a fixture file ("task/online_yes.xml").
inline std::string FixtureText(const std::string& relative)
{
    std::string path = VELA_SOURCE_DIR "/tests/os_common/xml/data/";
    path += relative;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies a fixture into the sandbox and returns its Windows path.
inline std::string Install(const vela_test::ScopedSandbox& sandbox, const std::string& relative)
{
    sandbox.WriteFile("data/" + relative, FixtureText(relative));
    std::string path = "C:\\data\\" + relative;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

} // namespace xml_test
