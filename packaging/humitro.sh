#!/bin/sh
# Starts the Humitro operator program installed in /opt/humitro.
exec /opt/humitro/humitro "$@"
