#pragma once

// What a host command answers: null, a JSON value or raw bytes on success, one error
// string on failure. Raw bytes travel as QByteArray, which is implicitly shared, so a
// chunk of file content reaches the interface without being copied.

#include "host/api/json.h"

#include <QByteArray>

#include <string>
#include <variant>

namespace voxtrel::host {

class Reply {
public:
    enum class Kind { Null, Json, Bytes };

    Reply() = default;
    static Reply null() { return Reply(); }
    static Reply json(Json value)
    {
        Reply r;
        r.m_value = std::move(value);
        return r;
    }
    static Reply bytes(QByteArray data)
    {
        Reply r;
        r.m_value = std::move(data);
        return r;
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const Json& json() const { return std::get<Json>(m_value); }
    Json& json() { return std::get<Json>(m_value); }
    const QByteArray& bytes() const { return std::get<QByteArray>(m_value); }

private:
    std::variant<std::monostate, Json, QByteArray> m_value;
};

class CommandResult {
public:
    CommandResult(Reply reply)
        : m_reply(std::move(reply))
    {
    }
    static CommandResult ok(Reply reply = Reply::null()) { return CommandResult(std::move(reply)); }
    static CommandResult fail(std::string error)
    {
        CommandResult r { Reply::null() };
        r.m_ok = false;
        r.m_error = std::move(error);
        return r;
    }

    bool isOk() const { return m_ok; }
    const Reply& reply() const { return m_reply; }
    Reply& reply() { return m_reply; }
    const std::string& error() const { return m_error; }

private:
    bool m_ok = true;
    Reply m_reply;
    std::string m_error;
};

} // namespace voxtrel::host
