#!/usr/bin/env bash
# The publisher of the push end-to-end run: one retained message to "/topics/all" and
# one to "/topics/news" on the run's broker (HOLLIN_TEST_BROKER_PORT), QoS 1. Retained,
# so a subscription that completes after the publish still gets them.
set -eu
port=${HOLLIN_TEST_BROKER_PORT:?}
echo "publisher: sending at $(date +%s%3N) ms"
mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -r -t /topics/all -m '{"text":"to all"}'
mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -r -t /topics/news -m '{"text":"to news"}'
