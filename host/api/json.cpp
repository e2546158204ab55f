/*
 * Implements copying, destruction, comparison and lookup for the JSON value. Copy, destructor and
 * equality each walk the tree with a work list on the heap instead of recursion, so deep nesting
 * does not use up the call stack. Copying fills a separate result and moves it into place at the
 * end. Destruction relies on moved-from values being null, which leaves nothing to descend into
 * where a child was taken out.
 */
#include "host/api/json.h"

#include <cmath>

namespace voxtrel::host {

namespace {

    // Moves every nested container out of `root` onto a work list before it is
    // destroyed, so that destruction depth stays constant whatever the nesting.
    void drainChildren(std::vector<Json>& pending, Json& value)
    {
        // Scalars and strings stay where they are, since destroying them never descends further. A
        // moved child leaves null in its slot, so the destructor run on that slot returns at once.
        if (value.isArray()) {
            for (auto& child : value.toArray()) {
                if (child.isArray() || child.isObject())
                    pending.push_back(std::move(child));
            }
        } else if (value.isObject()) {
            for (auto& member : value.toObject()) {
                if (member.second.isArray() || member.second.isObject())
                    pending.push_back(std::move(member.second));
            }
        }
    }

} // namespace

Json::Json(const Json& other) { *this = other; }

Json& Json::operator=(const Json& other)
{
    if (this == &other)
        return *this;
    // Copy with an explicit stack of (source, destination) pairs.
    struct Job {
        const Json* from;
        Json* to;
    };
    // Building into a separate value means that a failed allocation leaves the target unchanged,
    // and that the source may be a value nested inside the target.
    Json result;
    std::vector<Job> jobs { { &other, &result } };
    while (!jobs.empty()) {
        Job job = jobs.back();
        jobs.pop_back();
        switch (job.from->type()) {
        case Type::Array: {
            const auto& src = job.from->toArray();
            // The destination is created at its final size and not resized afterwards, so the
            // pointers into it that queued jobs hold stay valid.
            job.to->m_v = std::make_unique<JsonArray>(src.size());
            auto& dst = job.to->toArray();
            for (size_t i = 0; i < src.size(); ++i)
                jobs.push_back({ &src[i], &dst[i] });
            break;
        }
        case Type::Object: {
            const auto& src = job.from->toObject();
            job.to->m_v = std::make_unique<JsonObject>(src.size());
            auto& dst = job.to->toObject();
            for (size_t i = 0; i < src.size(); ++i) {
                dst[i].first = src[i].first;
                jobs.push_back({ &src[i].second, &dst[i].second });
            }
            break;
        }
        case Type::Null:
            job.to->m_v = std::monostate {};
            break;
        case Type::Bool:
            job.to->m_v = job.from->toBool();
            break;
        case Type::Int:
            job.to->m_v = job.from->toInt();
            break;
        case Type::UInt:
            job.to->m_v = job.from->toUInt();
            break;
        case Type::Double:
            job.to->m_v = std::get<double>(job.from->m_v);
            break;
        case Type::String:
            job.to->m_v = job.from->toString();
            break;
        }
    }
    *this = std::move(result);
    return *this;
}

Json::~Json()
{
    // Scalars, strings and moved-from values need no work list; the variant's own destructor
    // releases them.
    if (!isArray() && !isObject())
        return;
    std::vector<Json> pending;
    drainChildren(pending, *this);
    while (!pending.empty()) {
        // Moved to a local before draining, because drainChildren appends to pending and may
        // reallocate it, which would invalidate a reference to its last element.
        Json last = std::move(pending.back());
        pending.pop_back();
        drainChildren(pending, last);
        // `last` now holds no nested containers and is destroyed flatly here.
    }
}

// The enumerators of Type must keep the order of the variant's alternatives: index 3, for example,
// is both uint64_t and Type::UInt.
Json::Type Json::type() const { return static_cast<Type>(m_v.index()); }

// Integers beyond 2^53 in magnitude may be rounded. A value that is not a number gives NaN,
// whereas toBool, toInt and toUInt throw std::bad_variant_access on another type.
double Json::toDouble() const
{
    switch (type()) {
    case Type::Int:
        return static_cast<double>(toInt());
    case Type::UInt:
        return static_cast<double>(toUInt());
    case Type::Double:
        return std::get<double>(m_v);
    default:
        return std::nan("");
    }
}

const Json* Json::find(std::string_view key) const
{
    if (!isObject())
        return nullptr;
    for (const auto& member : toObject()) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

bool Json::operator==(const Json& other) const
{
    struct Pair {
        const Json* a;
        const Json* b;
    };
    std::vector<Pair> work { { this, &other } };
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        // Types must match exactly, so Int 1, UInt 1 and Double 1.0 are three different values.
        // The cases below depend on this when they call the same getter on both sides.
        if (a->type() != b->type())
            return false;
        switch (a->type()) {
        case Type::Null:
            break;
        case Type::Bool:
            if (a->toBool() != b->toBool())
                return false;
            break;
        case Type::Int:
            if (a->toInt() != b->toInt())
                return false;
            break;
        case Type::UInt:
            if (a->toUInt() != b->toUInt())
                return false;
            break;
        case Type::Double:
            // NaN differs from itself, so a value that contains one is unequal even to its own
            // copy.
            if (a->toDouble() != b->toDouble())
                return false;
            break;
        case Type::String:
            if (a->toString() != b->toString())
                return false;
            break;
        case Type::Array: {
            const auto& x = a->toArray();
            const auto& y = b->toArray();
            if (x.size() != y.size())
                return false;
            for (size_t i = 0; i < x.size(); ++i)
                work.push_back({ &x[i], &y[i] });
            break;
        }
        case Type::Object: {
            const auto& x = a->toObject();
            const auto& y = b->toObject();
            if (x.size() != y.size())
                return false;
            for (size_t i = 0; i < x.size(); ++i) {
                // Members are compared by position, so two objects with the same members in a
                // different order are unequal.
                if (x[i].first != y[i].first)
                    return false;
                work.push_back({ &x[i].second, &y[i].second });
            }
            break;
        }
        }
    }
    return true;
}

} // namespace voxtrel::host
