/*
 * Appends XML text to a Utf16Buffer one piece per call, with the caller deciding indents and line
 * breaks by saying where text stands next to each node. Tags, comments, CDATA and processing
 * instructions are written as literal pieces. Text and attribute values go through escaped, which
 * copies the plain runs between replaced characters in one piece each.
 */
#include "DomStyleWriter.h"

#include <array>

namespace {

constexpr int IndentWidth = 4;

// The characters up to ">" that escaped() may replace; every character past ">" is kept as it is.
constexpr std::array<bool, u'>' + 1> mayBeEscaped()
{
    // The table ends at '>', the highest of these characters, so escaped rules out anything above
    // it with a single comparison.
    std::array<bool, u'>' + 1> chars{};
    for (const char16_t c : {u'<', u'&', u'"', u'>', u'\r', u'\n', u'\t'})
        chars[c] = true;
    return chars;
}

constexpr std::array<bool, u'>' + 1> MayBeEscaped = mayBeEscaped();

} // namespace

void DomStyleWriter::indent(int level)
{
    // Level 1 is the node being written, so even the outermost element gets 4 spaces, and level 2
    // gets 8.
    m_out.fill(std::size_t(level) * IndentWidth, u' ');
}

void DomStyleWriter::openStartTag(QStringView name, int level, bool afterText)
{
    if (!afterText)
        indent(level);
    put(u'<');
    put(name);
}

void DomStyleWriter::attribute(QStringView name, QStringView value)
{
    put(u' ');
    put(name);
    put(u"=\"");
    // Values always encode quotes because they sit between double quotes.
    escaped(value, true, true);
    put(u'"');
}

void DomStyleWriter::closeStartTag(bool hasChildren, bool firstChildIsText)
{
    if (!hasChildren) {
        put(u"/>");
        return;
    }
    put(u'>');
    // When the first child is text, it follows ">" directly on the same line.
    if (!firstChildIsText)
        put(u'\n');
}

void DomStyleWriter::endTag(QStringView name, int level, bool lastChildIsText)
{
    if (!lastChildIsText)
        indent(level);
    put(u"</");
    put(name);
    put(u'>');
}

void DomStyleWriter::lineBreak(bool beforeText)
{
    if (!beforeText)
        put(u'\n');
}

void DomStyleWriter::text(QStringView value, bool encodeQuotes)
{
    escaped(value, encodeQuotes, false);
}

void DomStyleWriter::cdata(QStringView value)
{
    put(u"<![CDATA[");
    put(value);
    put(u"]]>");
}

void DomStyleWriter::comment(QStringView value, int level, bool afterText, bool beforeText)
{
    if (!afterText)
        indent(level);
    put(u"<!--");
    put(value);
    // Keeps a comment ending in "-" from closing with "--->".
    if (value.endsWith(u'-'))
        put(u' ');
    put(u"-->");
    lineBreak(beforeText);
}

void DomStyleWriter::processingInstruction(QStringView target, QStringView data)
{
    put(u"<?");
    put(target);
    put(u' ');
    put(data);
    // Unlike comments, a processing instruction always ends with its own line break.
    put(u"?>\n");
}

void DomStyleWriter::escaped(QStringView value, bool encodeQuotes, bool attributeValue)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // Most characters take this exit, since they are either above '>' or not in the table.
        if (c > u'>' || !MayBeEscaped[c])
            continue;
        QStringView replacement;
        switch (c) {
        case u'<':
            replacement = u"&lt;";
            break;
        case u'&':
            replacement = u"&amp;";
            break;
        case u'"':
            if (encodeQuotes)
                replacement = u"&quot;";
            break;
        case u'>':
            // Only where it would close a "]]>".
            if (i >= 2 && value[i - 1] == u']' && value[i - 2] == u']')
                replacement = u"&gt;";
            break;
        case u'\r':
            replacement = u"&#xd;";
            break;
        case u'\n':
            if (attributeValue)
                replacement = u"&#xa;";
            break;
        case u'\t':
            if (attributeValue)
                replacement = u"&#x9;";
            break;
        default:
            break;
        }
        // Cases that leave the replacement empty keep the character inside the plain run, so a
        // line feed in text is copied with its neighbours.
        if (!replacement.isEmpty()) {
            // For "a<b" this puts "a" and then "&lt;", and plainFrom becomes 2.
            put(value.mid(plainFrom, i - plainFrom));
            put(replacement);
            plainFrom = i + 1;
        }
    }
    // This puts the rest after the last replacement, or the whole value when nothing was replaced.
    put(value.mid(plainFrom));
}
