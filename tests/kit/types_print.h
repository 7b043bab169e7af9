// How the tests show the kit's shared types in a failed expectation: a run
// status by its name.
#pragma once
#include <ostream>

#include "kit/types.h"

// Turns a run status into text for gtest, which prints a compared value through its stream
// operator; the operator takes the name from the switch and adds the number.
inline const char *run_status_name(RunStatus s)
{
    switch (s) {
    case RunStatus::Go: return "Go";
    case RunStatus::PictureEnded: return "PictureEnded";
    case RunStatus::EndMetafile: return "EndMetafile";
    case RunStatus::UserStop: return "UserStop";
    case RunStatus::Foreign: return "Foreign";
    case RunStatus::BadElement: return "BadElement";
    case RunStatus::OutOfOrder: return "OutOfOrder";
    case RunStatus::DirectColour: return "DirectColour";
    case RunStatus::ReadError: return "ReadError";
    case RunStatus::DeviceGaveUp: return "DeviceGaveUp";
    case RunStatus::BadValue: return "BadValue";
    case RunStatus::Truncated: return "Truncated";
    }
    // Reached by a value that matches no case, so the result is never null.
    return "a status without a name";
}

inline std::ostream &operator<<(std::ostream &os, RunStatus s)
{
    // The cast picks the int overload; a bare s would call this operator again without end.
    return os << run_status_name(s) << " (" << static_cast<int>(s) << ")";
}
