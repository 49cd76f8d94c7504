#!/bin/bash
# Installs the station's Debian package on this machine and checks what it
# does there: the user and the directories, a station started as that user
# from the packaged layout answering a radio user, an edited configuration
# and the data file kept across a reinstall and a removal, and nothing of
# them left after a purge. Runs as root, without systemd (the station is
# started with the unit's own options); meant for a throwaway machine or
# container, since it installs and purges the package.
#   deploy/package-check.sh build/deb/meridan_VERSION_ARCH.deb
set -u
deb="${1:?usage: package-check.sh PACKAGE.deb}"
[ "$(id -u)" = 0 ] || { echo "package-check: run as root" >&2; exit 2; }
failures=0
check() { # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
owned() { [ "$(stat -c '%U:%G %a' "$1")" = "$2" ]; }
unit=/lib/systemd/system/meridan.service

dpkg -i "$deb" >/dev/null || { echo "FAIL dpkg -i $deb"; exit 1; }
check "user meridan, in dialout" sh -c 'id -nG meridan | grep -qw dialout'
for dir in /var/lib/meridan/FLEXNET /var/lib/meridan-backup/FLEXNET; do
  check "$dir owned by meridan, 700" owned "$dir" "meridan:meridan 700"
done
check "configuration readable by root and meridan only" owned /etc/meridan/meridan.ini "root:meridan 640"
check "configuration is a conffile" sh -c 'dpkg-query -W -f="\${Conffiles}" meridan | grep -q /etc/meridan/meridan.ini'
check "unit installed, not enabled" sh -c "[ -f $unit ] && ! [ -e /etc/systemd/system/multi-user.target.wants/meridan.service ]"

# The sysop's edit: another call.
sed -i 's/^MyCall .*/MyCall CZ9PKG/' /etc/meridan/meridan.ini
edited="$(md5sum < /etc/meridan/meridan.ini)"

# The station as the unit starts it, but on the emulated TNC in host mode.
tnc_port=17300; users_port=17301
tncemu --tnc-listen 127.0.0.1:$tnc_port --users-listen 127.0.0.1:$users_port >/tmp/package-check-tnc.log 2>&1 &
tnc_pid=$!
options="$(sed -n 's/^ExecStart=[^ ]* //p' $unit | sed 's/--tnc [^ ]*/--tnc hostmode:tcp:127.0.0.1:'$tnc_port'/')"
sleep 0.5
(cd /var/lib/meridan && umask 0077 && exec setpriv --reuid=meridan --regid=meridan --init-groups /usr/bin/meridan $options \
  </dev/null >/tmp/package-check-station.log 2>&1) &
station_pid=$!
for _ in $(seq 50); do grep -q 'Hlavni program' /tmp/package-check-station.log && break; sleep 0.2; done
answer=""
exec 3<>/dev/tcp/127.0.0.1/$users_port
if { true >&3; } 2>/dev/null; then
  printf 'CZ1XXX\r\n' >&3; sleep 2
  printf 'echo package check\r\nusers\r\n' >&3; sleep 2
  answer="$(timeout 1 cat <&3 | tr '\r' '\n')"
  exec 3>&-
fi
check "a radio user is answered" grep -q '^package check$' <<<"$answer"
check "the configuration read from /etc" grep -q 'users CZ9PKG' <<<"$answer"
check "the station runs as meridan" [ "$(ps -o user= -p $station_pid)" = meridan ]
kill -TERM $station_pid
wait $station_pid
check "SIGTERM ends it with status 0" [ $? = 0 ]
kill -TERM $tnc_pid; wait $tnc_pid 2>/dev/null
check "the data file written by meridan, for meridan only" owned /var/lib/meridan/FLEXNET/meridan.dat "meridan:meridan 600"
data="$(md5sum < /var/lib/meridan/FLEXNET/meridan.dat)"

dpkg -i "$deb" >/dev/null
check "reinstall keeps the edited configuration" [ "$(md5sum < /etc/meridan/meridan.ini)" = "$edited" ]
check "reinstall keeps the data file" [ "$(md5sum < /var/lib/meridan/FLEXNET/meridan.dat)" = "$data" ]

dpkg -r meridan >/dev/null
check "remove takes the programs" [ ! -e /usr/bin/meridan ]
check "remove keeps the configuration" [ "$(md5sum < /etc/meridan/meridan.ini)" = "$edited" ]
check "remove keeps the data file" [ "$(md5sum < /var/lib/meridan/FLEXNET/meridan.dat)" = "$data" ]

dpkg -P meridan >/dev/null
for path in /etc/meridan /var/lib/meridan /var/lib/meridan-backup $unit; do
  check "purge leaves no $path" [ ! -e "$path" ]
done
check "purge leaves the system user" getent passwd meridan >/dev/null

echo "$failures failed"
[ $failures = 0 ]
