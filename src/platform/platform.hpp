#pragma once

namespace oryn {

namespace platform {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are a type and a member name.
#define ORYN_FACILITY(Interface, member) class Interface;
#include "platform/facilities.inc"
#undef ORYN_FACILITY
}

// The system facilities, each behind its interface. Pointers stay valid for the
// whole run; tests fill only those they need.
struct Platform {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are a type and a member name.
#define ORYN_FACILITY(Interface, member) platform::Interface* member = nullptr;
#include "platform/facilities.inc"
#undef ORYN_FACILITY
};

}
