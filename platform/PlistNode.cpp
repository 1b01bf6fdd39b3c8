#include "PlistNode.h"

#include "PlistXMLReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace OXT_NS {

namespace {

quint64 readBigEndian(const uchar* p, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Walks the object table of binary data far enough to learn how deep its containers nest and
// how many nodes the tree has once every reference is expanded, without building anything.
// False when the table cannot be read (libplist would refuse such data too), when containers
// refer to each other in a cycle, or when either figure exceeds its limit.
bool binaryNestingWithinLimit(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return false;
    const uchar* trailer = bytes + size - kTrailer;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 table = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return false;
    if (table < kHeader || table >= size - kTrailer)
        return false;
    if (count == 0 || count > (size - kTrailer - table) / quint64(offsetSize) || top >= count)
        return false;

    struct Container {
        quint64 refsAt = 0, refs = 0;
    };
    // Objects live between the header and the offset table.
    auto open = [&](quint64 index, Container& out) -> int { // -1 unreadable, 0 leaf, 1 container
        const quint64 at = readBigEndian(bytes + table + index * quint64(offsetSize), offsetSize);
        if (at < kHeader || at >= table)
            return -1;
        const uchar marker = bytes[at];
        const int kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return 0;
        quint64 n = marker & 0x0F;
        quint64 refsAt = at + 1;
        if (n == 0x0F) {
            if (refsAt >= table || (bytes[refsAt] >> 4) != 0x1)
                return -1;
            const int width = 1 << (bytes[refsAt] & 0x0F);
            if (width > 8 || refsAt + 1 + quint64(width) > table)
                return -1;
            n = readBigEndian(bytes + refsAt + 1, width);
            refsAt += 1 + quint64(width);
        }
        const quint64 room = (table - refsAt) / quint64(refSize);
        if (n > room || (kind == 0xD && n > room / 2))
            return -1;
        out.refsAt = refsAt;
        out.refs = kind == 0xD ? 2 * n : n;
        return 1;
    };

    enum : uchar { Unseen, Open, Done };
    std::vector<uchar> state(count, Unseen);
    std::vector<quint16> depth(count, 0);
    std::vector<quint32> nodes(count, 1); // size of each object's tree once expanded
    struct Frame {
        quint64 index;
        Container c;
        quint64 next = 0;
        int deepest = 0;   // deepest child so far
        quint64 total = 1; // nodes of the tree so far
    };
    std::vector<Frame> stack;

    Container c;
    const int kind = open(top, c);
    if (kind < 0)
        return false;
    if (kind == 0)
        return true;
    state[top] = Open;
    stack.push_back({top, c});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.c.refs) {
            const quint64 child = readBigEndian(bytes + f.c.refsAt + f.next * quint64(refSize), refSize);
            ++f.next;
            if (child >= count)
                return false;
            if (state[child] == Done) {
                // A child walked before, through another reference, is as deep here as it was
                // there: the frames on the stack now are not all of this tree's depth.
                if (stack.size() + depth[child] > size_t(kMaxPlistDepth))
                    return false;
                f.deepest = std::max<int>(f.deepest, depth[child]);
                f.total += nodes[child];
                if (f.total > quint64(kMaxPlistNodes))
                    return false;
                continue;
            }
            if (state[child] == Open)
                return false;
            const int childKind = open(child, c);
            if (childKind < 0)
                return false;
            if (childKind == 0) {
                state[child] = Done;
                if (++f.total > quint64(kMaxPlistNodes))
                    return false;
                continue;
            }
            if (stack.size() >= size_t(kMaxPlistDepth))
                return false;
            state[child] = Open;
            stack.push_back({child, c});
            continue;
        }
        const int d = f.deepest + 1;
        const quint64 total = f.total;
        state[f.index] = Done;
        depth[f.index] = quint16(d);
        nodes[f.index] = quint32(total);
        stack.pop_back();
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.deepest = std::max(parent.deepest, d);
            parent.total += total;
            if (parent.total > quint64(kMaxPlistNodes))
                return false;
        }
    }
    return true;
}

// The next child of a container being walked; null once all were given.
struct WalkFrame {
    plist_t node;
    bool dict;
    void* iterator = nullptr;
    int tallest = 0; // height of the tallest child kept so far
};

bool openFrame(plist_t node, WalkFrame& frame) {
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        frame = {node, false, it};
        return it != nullptr;
    }
    case PLIST_DICT: {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        frame = {node, true, it};
        return it != nullptr;
    }
    default:
        return false;
    }
}

plist_t nextChild(WalkFrame& frame) {
    plist_t child = nullptr;
    if (frame.dict)
        plist_dict_next_item(frame.node, frame.iterator, nullptr, &child);
    else
        plist_array_next_item(frame.node, frame.iterator, &child);
    return child;
}

// Takes `child` out of `parent` and frees it; false when it cannot be told apart (a
// dictionary holding its key twice), and it stays.
bool removeChild(plist_t parent, plist_t child) {
    if (plist_get_node_type(parent) == PLIST_ARRAY) {
        plist_array_item_remove(child);
        return true;
    }
    char* key = nullptr;
    plist_get_key_val(plist_dict_item_get_key(child), &key);
    const bool found = key && plist_dict_get_item(parent, key) == child;
    if (found)
        plist_dict_remove_item(parent, key);
    std::free(key);
    return found;
}

} // namespace

void freePlistTree(plist_t root) {
    // Subtrees this tall are freed on their own as soon as the walk has seen them whole, so no
    // piece handed to plist_free is taller; each holds at least as many nodes as its height,
    // so there are few of them.
    constexpr int kPiece = 64;
    if (!root)
        return;
    std::vector<WalkFrame> stack(1);
    if (!openFrame(root, stack.back())) {
        plist_free(root);
        return;
    }
    while (!stack.empty()) {
        if (plist_t child = nextChild(stack.back())) {
            WalkFrame frame;
            if (openFrame(child, frame))
                stack.push_back(frame);
            else
                stack.back().tallest = std::max(stack.back().tallest, 1);
            continue;
        }
        const WalkFrame done = stack.back();
        stack.pop_back();
        std::free(done.iterator);
        const int height = done.tallest + 1;
        // A child taken out was walked past already, so its parent's iterator stays good.
        if (stack.empty()) {
            plist_free(done.node);
        } else if (height < kPiece || !removeChild(stack.back().node, done.node)) {
            stack.back().tallest = std::max(stack.back().tallest, height);
        }
    }
}

PlistNode parsePlist(const QByteArray& data) {
    if (data.isEmpty() || quint64(data.size()) > UINT32_MAX)
        return {};
    const auto length = uint32_t(data.size());
    plist_t root = nullptr;
    if (plist_is_binary(data.constData(), length)) {
        if (!binaryNestingWithinLimit(data))
            return {};
        plist_from_bin(data.constData(), length, &root);
        return PlistNode(root);
    }
    return readXMLPlist(QByteArrayView(data));
}

QByteArray plistXML(plist_t node) {
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &out, &length);
    if (!out)
        return {};
    QByteArray result(out, qsizetype(length));
    plist_to_xml_free(out);
    return result;
}

QByteArray plistBinary(plist_t node) {
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    if (!out)
        return {};
    QByteArray result(out, qsizetype(length));
    plist_to_bin_free(out);
    return result;
}

} // namespace OXT_NS
