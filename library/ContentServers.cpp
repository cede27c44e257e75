/*
 * Builds the four content URLs from one origin. It recovers the catalogue address by cutting the
 * api URL at the first '/' after "://" and parsing what is left.
 */
#include "library/ContentServers.h"

ContentServers ContentServers::AtOrigin (const juce::String& origin)
{
    const auto base = origin.trimCharactersAtEnd ("/");
    return { base + "/api", base + "/images", base + "/profiles", base + "/irs" };
}

ContentServers ContentServers::AtOrigin (const CatalogueAddress& address)
{
    return AtOrigin (juce::String::fromUTF8 (address.GetOrigin().c_str()));
}

std::optional<CatalogueAddress> ContentServers::GetCatalogue() const
{
    const auto text = api.toStdString();
    const auto separator = text.find ("://");

    if (separator == std::string::npos)
        return std::nullopt;

    return CatalogueAddress::Parse (text.substr (0, text.find ('/', separator + 3)));
}
