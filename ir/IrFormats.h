#pragma once

/** The channel layouts an impulse response comes in and is rendered for. Their declared order is
    their stored order: the library's JSON names them, the reader and the audio path switch on them. */

/** The layout of each audio file of an IR. */
enum class ChannelFormat : int
{
    mono = 0,
    stereo = 1,
    foa = 2,
    quadraphonic = 3,
};

/** The layout an IR is remixed to, rendered in and convolved with. */
enum class TargetFormat : int
{
    mono = 0,
    stereo = 1,
    trueStereo = 2,
    foa = 3,
    quadraphonic = 4,
};
