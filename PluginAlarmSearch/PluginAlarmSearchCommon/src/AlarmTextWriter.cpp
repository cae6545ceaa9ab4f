/*
 * Writes a captured element and its descendants recursively through a DomStyleWriter, telling it
 * at each step whether text stands next to the node so that indents and line breaks fall where the
 * DOM's writer puts them. Elements with two or more attributes get their order from
 * attributeOrder. Under the hash rule it first checks the names last met at the same subtree
 * index, then a table keyed by the joined names, and only then asks DomAttributeOrder to arrange
 * them. Other rules are arranged on every call.
 */
#include "AlarmTextWriter.h"

#include <QVarLengthArray>

#include <algorithm>

void AlarmTextWriter::write(const AlarmSubtree& subtree, qsizetype index, int level, bool afterText)
{
    const SubtreeNode& node = subtree.node(index);
    m_writer.openStartTag(node.name, level, afterText);
    writeAttributes(subtree, index);

    // Filtering first lets isText see the neighbours as the DOM keeps them: text, blank text,
    // element gives the element afterText true.
    QVarLengthArray<qsizetype, 16> children; // the DOM drops blank text
    forEachChild(subtree, index, [&](qsizetype child) {
        if (!subtree.node(child).blank)
            children.append(child);
    });
    // Positions out of range count as not text, so isText(-1) before the first child and
    // isText(size) after the last mean an edge.
    const auto isText = [&](qsizetype i) {
        return i >= 0 && i < children.size() && subtree.node(children[i]).isText();
    };
    m_writer.closeStartTag(!children.isEmpty(), isText(0));
    for (qsizetype i = 0; i < children.size(); ++i) {
        const SubtreeNode& child = subtree.node(children[i]);
        if (child.isText()) {
            m_writer.text(child.text, false);
        } else {
            // Each child element is written one level deeper, and its trailing line break is
            // written here because write leaves it out.
            write(subtree, children[i], level + 1, isText(i - 1));
            m_writer.lineBreak(isText(i + 1));
        }
    }
    // Without children closeStartTag already wrote "/>", so no end tag follows.
    if (!children.isEmpty())
        m_writer.endTag(node.name, level, isText(children.size() - 1));
}

// In the order the running Qt's DOM writes them.
void AlarmTextWriter::writeAttributes(const AlarmSubtree& subtree, qsizetype index)
{
    const SubtreeNode& node = subtree.node(index);
    if (node.attributesEnd - node.attributesBegin < 2) { // none or one: nothing to order
        if (node.attributesBegin != node.attributesEnd) {
            const ReplyAttribute& attribute = subtree.attribute(node.attributesBegin);
            m_writer.attribute(attribute.name, attribute.value);
        }
        return;
    }
    // Positions that arrange returns are relative to attributesBegin, which is why begin + i is
    // read back below.
    DomAttributeOrder::Names names;
    for (qsizetype a = node.attributesBegin; a < node.attributesEnd; ++a)
        names.append(subtree.attribute(a).name);
    for (const qsizetype i : attributeOrder(index, names)) {
        const ReplyAttribute& attribute = subtree.attribute(node.attributesBegin + i);
        m_writer.attribute(attribute.name, attribute.value);
    }
}

const DomAttributeOrder::Positions&
AlarmTextWriter::attributeOrder(qsizetype index, const DomAttributeOrder::Names& names)
{
    constexpr qsizetype RememberedPlaces = 64;
    // Other rules are arranged afresh into m_uncachedOrder, which the next call overwrites, so the
    // returned reference holds only until then.
    if (m_attributeOrder != DomAttributeOrder::Rule::Hash) {
        m_uncachedOrder = DomAttributeOrder::arrange(m_attributeOrder, names);
        return m_uncachedOrder;
    }
    // Indices past RememberedPlaces skip the per-place memory and go straight to the shared table.
    if (index >= RememberedPlaces)
        return hashOrder(names);
    if (m_ordersAtPlace.empty())
        m_ordersAtPlace.resize(RememberedPlaces);
    NamesOrder& atPlace = m_ordersAtPlace[std::size_t(index)];
    // On a miss the names are copied to QStrings, so the next comparison does not depend on this
    // subtree's views, and the order found replaces the one stored.
    if (!std::equal(names.cbegin(), names.cend(), atPlace.names.cbegin(), atPlace.names.cend())) {
        atPlace.names.clear();
        for (const QStringView name : names)
            atPlace.names.append(name.toString());
        atPlace.order = hashOrder(names);
    }
    return atPlace.order;
}

// Under the hash rule each order costs a hash table of its own to find, so the orders found are
// remembered.
const DomAttributeOrder::Positions&
AlarmTextWriter::hashOrder(const DomAttributeOrder::Names& names)
{
    // Up to this many lists are remembered; lists beyond them are arranged each time.
    constexpr qsizetype RememberedOrders = 256;
    m_ordersKey.resize(0); // keeps the capacity
    // Each name is followed by a space, so the names id and type give the key "id type ".
    for (const QStringView name : names)
        m_ordersKey.append(name).append(u' ');
    const auto it = m_orders.constFind(m_ordersKey);
    if (it != m_orders.cend())
        return *it;
    m_uncachedOrder = DomAttributeOrder::arrange(m_attributeOrder, names);
    // Once 256 lists are stored, new lists are arranged on each call and returned from
    // m_uncachedOrder without being kept.
    if (m_orders.size() == RememberedOrders)
        return m_uncachedOrder;
    // The reference points into the table entry, so it stays valid across later calls.
    return *m_orders.insert(m_ordersKey, m_uncachedOrder);
}
