/*
 * Checks that save_file_name cuts a suggested name down to a bare file name: directory parts with
 * either kind of slash go, as do leading dots, control characters and trailing spaces. A name with
 * nothing left becomes empty.
 */
#include "plugins/save_name.hpp"

#include <gtest/gtest.h>

using vexlorin::plugins::save_file_name;

TEST(SaveName, OffersOnlyABaseName) {
    struct Case {
        const char* suggested;
        const char* offered;
    };
    const Case cases[] = {
        {"photo.png", "photo.png"},
        {"../../.config/autostart/evil.desktop", "evil.desktop"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {".bashrc", "bashrc"},
        {"...", ""},
        {"dir/", ""},
        {"", ""},
        {"a\nb\tc.txt", "abc.txt"},
        {"report 2024.pdf", "report 2024.pdf"},
        {"name.txt  ", "name.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(save_file_name(c.suggested), c.offered) << c.suggested;
}
