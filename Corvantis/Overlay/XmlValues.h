// Strict attribute reads for the overlay documents: numbers are plain
// decimals that fit their target; anything else counts as absent.
#pragma once

#include <cstdint>

class TiXmlDocument;
class TiXmlElement;

namespace XmlValues {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates,
// code points above U+10FFFF or sequences cut by the end).
bool IsUtf8(const char* text);
// Parses text into doc; text that is not well-formed UTF-8 is refused before
// TinyXML sees it (it steps over a multi-byte sequence by its lead byte alone
// and would read past the end of a cut one). False when refused or malformed.
bool Parse(TiXmlDocument& doc, const char* text);

// The attribute's text, null when absent.
const char* Text(const TiXmlElement* e, const char* name);
// A decimal integer in [min, max] (optional sign, surrounding blanks).
bool Integer(const char* text, int64_t min, int64_t max, int64_t& out);
bool Int(const TiXmlElement* e, const char* name, int32_t& out);
// A packed colour: a decimal of 32 bits, signed or not.
bool Colour(const TiXmlElement* e, const char* name, uint32_t& out);
// A finite decimal that fits a float (no hex, nan or infinity).
bool Float(const TiXmlElement* e, const char* name, float& out);

// The first child element named name, then every following sibling element.
const TiXmlElement* First(const TiXmlElement* parent, const char* name);
const TiXmlElement* Next(const TiXmlElement* e);

// Copies text into a buffer of size bytes, cut to size - 1 characters.
void CopyCut(char* to, const char* text, unsigned size);

}  // namespace XmlValues
