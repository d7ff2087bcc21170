// What the writer writes where the canonical form has a choice to make, stated once: the writer writes by it,
// and the walk decides by it whether writing back would change what it reads.
#pragma once

#include "chat/protocol/model.hpp"

namespace morva::chat::protocol {

// What stands on the wire for a member that holds no value.
enum class Unvalued { LeftOut, Null, Zero };

constexpr Unvalued unvalued_form(Presence presence) {
    switch (presence) {
        case Presence::OmittedWhenAbsent: return Unvalued::LeftOut;
        case Presence::DefaultedToZero: return Unvalued::Zero;
        default: return Unvalued::Null;  // nullable, defaulted to null (a required member always holds a value)
    }
}

// A double rounded to single precision as IEEE arithmetic rounds it (beyond float's range: the largest float
// or infinity), without the undefined behaviour of a plain cast.
float narrow_to_f32(double value);

// The floating-point number written for a value of an f32 or f64 member: an f32 widened exactly from single
// precision. (A number that is not finite is written as null.)
inline double written_float(Scalar scalar, double value) {
    return scalar == Scalar::F32 ? double(narrow_to_f32(value)) : value;
}

}  // namespace morva::chat::protocol
