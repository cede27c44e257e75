#pragma once

/** Implemented by every relay: given the options built so far, returns them with the relay's
    native functions and event listeners added. The editor chains all relays in one expression, so
    each name is registered once. */
template <typename OptionsType>
class OptionsBuilder
{
public:
    virtual ~OptionsBuilder() = default;
    virtual OptionsType buildOptions (const OptionsType& options) = 0;
};
