#pragma once
// The maker's contact address shown in the caption and the help pages. It is
// a build setting: cmake -DKESTROVANE_CONTACT=address.

#ifndef KESTROVANE_CONTACT
#define KESTROVANE_CONTACT "brennicks.programming@example.com"
#endif

namespace kestrovane {
inline constexpr const char* kContactAddress = KESTROVANE_CONTACT;
}
