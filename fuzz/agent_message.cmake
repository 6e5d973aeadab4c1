# Hook messages as they arrive on the agent socket, and the state moves they lead to.
corvalune_fuzz(agent_message LIBS fuzz_agents)
