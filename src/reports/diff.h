// A change to a file shown as people and patch(1) read it.
#pragma once
#include <string>
#include <string_view>

// The change from `before` to `after`, two versions of the file at `path`, as a unified
// diff with three lines of context, as `diff -u` writes it and `patch -p0` applies it; ""
// when they are the same. Lines are compared and shown as bytes, their ends included: a
// file in another encoding or with CR LF line ends gets a diff that applies to it.
std::string unifiedDiff(const std::string& path, std::string_view before, std::string_view after);
