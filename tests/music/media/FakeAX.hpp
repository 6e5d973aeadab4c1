/*
 * Answers accessibility reads and actions from an in-memory map, so code written against AXApi can
 * run without a real application. A test grows the tree with add and app, then hands the ids to
 * the code under test. Ids start at 1, which leaves 0 free to mean no parent in add and no
 * application in application.
 */
#pragma once
// An element tree for the accessibility bridge: roles, labels, values and children per node, with
// switches that make presses and value writes fail, and counters.

#include "Corvalune/music/media/AXApi.hpp"

#include <map>

namespace corvalune::app::test {

class FakeAX final : public AXApi {
public:
    struct Node {
        std::map<std::string, AXValue> attributes;
        std::vector<AXElement> children;
        bool pressFails = false;
        bool setFails = false;
    };
    std::map<AXElement, Node> nodes;
    std::map<pid_t, AXElement> apps;
    std::vector<AXElement> pressed;
    std::vector<std::pair<AXElement, double>> written;
    AXElement nextId = 1;

    AXElement add(AXElement parent, std::string role, std::string title = "", std::optional<double> max = std::nullopt)
    {
        AXElement id = nextId++;
        auto& node = nodes[id];
        if (!role.empty()) node.attributes["AXRole"] = role;
        if (!title.empty()) node.attributes["AXTitle"] = title;
        if (max) node.attributes["AXMaxValue"] = *max;
        if (parent) nodes[parent].children.push_back(id);
        return id;
    }
    AXElement app(pid_t pid)
    {
        AXElement id = add(0, "AXApplication");
        apps[pid] = id;
        return id;
    }

    AXElement application(pid_t pid) override { return apps.count(pid) ? apps[pid] : 0; }
    void setMessagingTimeout(AXElement, float) override {}
    AXValue attribute(AXElement element, const std::string& name) override
    {
        auto node = nodes.find(element);
        if (node == nodes.end()) return {};
        // Children come from the vector, so an AXChildren entry among the attributes would be
        // ignored.
        if (name == "AXChildren") return node->second.children;
        auto found = node->second.attributes.find(name);
        return found == node->second.attributes.end() ? AXValue{} : found->second;
    }
    bool press(AXElement element) override
    {
        // The lookup creates a default node for an unknown id, so such a press succeeds and is
        // recorded.
        if (nodes[element].pressFails) return false;
        pressed.push_back(element);
        return true;
    }
    bool setValue(AXElement element, double value) override
    {
        if (nodes[element].setFails) return false;
        written.emplace_back(element, value);
        // The written level can be read back through attribute.
        nodes[element].attributes["AXValue"] = value;
        return true;
    }
};

} // namespace corvalune::app::test
