/*
 * Keeps scripted properties in a map and writes each get, set and send to one log, so a test can
 * check order and send mode together. FakeScriptedPlayers hands such objects out by id and notes
 * the ids asked for.
 */
#pragma once
// A scripting object as a member table; records what was set and sent, with the send mode of the moment.

#include "Corvalune/music/media/ScriptObject.hpp"

#include <map>
#include <mutex>
#include <set>

namespace corvalune::app::test {

class FakeScriptObject final : public ScriptObject {
public:
    std::map<std::string, ScriptValue> members;
    std::set<std::string> commands; // members that can be sent
    std::vector<std::string> log; // "get x (3)", "set x (1)", "send x (1)"
    SendMode mode = SendMode::waitForReply;
    double timeout = 0;

    bool respondsTo(const std::string& member) const override
    {
        // A member counts when it is in either table, and asking leaves no log line.
        return members.count(member) > 0 || commands.count(member) > 0;
    }
    ScriptValue get(const std::string& member) override
    {
        log.push_back("get " + member + modeText());
        auto found = members.find(member);
        return found == members.end() ? ScriptValue{} : found->second;
    }
    void set(const std::string& member, const ScriptValue& value) override
    {
        log.push_back("set " + member + modeText());
        members[member] = value;
    }
    void send(const std::string& member) override { log.push_back("send " + member + modeText()); }
    void setSendMode(SendMode m) override { mode = m; }
    void setTimeout(double seconds) override { timeout = seconds; }

    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 tests the prefix: "get x (3)" is dropped, while "set
        // x (1)" and "send x (1)" stay in their order.
        for (auto& line : log)
            if (line.rfind("get ", 0) != 0) out.push_back(line);
        return out;
    }

private:
    std::string modeText() const { return mode == SendMode::noReply ? " (1)" : " (3)"; }
};

class FakeScriptedPlayers final : public ScriptedPlayer {
public:
    std::map<std::string, ScriptObjectRef> running;
    mutable std::mutex mutex;
    std::vector<std::string> asked;

    ScriptObjectRef handle(const std::string& id) override
    {
        std::lock_guard lock(mutex);
        asked.push_back(id);
        auto found = running.find(id);
        // An id without an entry answers null. The mutex covers this lookup and asked, but not a
        // test's direct edits of running.
        return found == running.end() ? nullptr : found->second;
    }
};

} // namespace corvalune::app::test
