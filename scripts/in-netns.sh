#!/bin/sh
# Runs a command in a private network namespace with its own loopback, so that it
# may bind ports 50 and 51 without any right on the machine and without clashing
# with anything else. X11 and PostgreSQL stay reachable through their Unix sockets.
exec unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$@"' in-netns "$@"
