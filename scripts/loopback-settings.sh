# Sourced by the scripts that start the program on this machine (the demo, the
# package check): settings that point only at this machine.
#   loopback_settings FOLDER PTY SERVER_PORT HEART_PORT
# writes FOLDER/config/config.db and conn.db as a first start would, with no
# start-up delay, the simulator's terminal as serial port and the server and
# heartbeat on 127.0.0.1, and commands taken from 127.0.0.1 only (the server
# itself listens on every interface, as on a panel, so without the list any
# host on the network could drive the simulator). The other databases are made
# by the program's first start. Existing rows are updated, others kept.

# A local port nobody listens on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}

kv_table() { # file table
  sqlite3 "$1" "CREATE TABLE IF NOT EXISTS [$2] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,[val] VARCHAR(200) NULL );
                CREATE INDEX IF NOT EXISTS index_$2 ON [$2]([id]);"
}
kv_set() { # file table id key value
  local v=${5//\'/\'\'}
  if [ "$(sqlite3 "$1" "SELECT count(*) FROM [$2] WHERE nam='$4';")" = 0 ]; then
    sqlite3 "$1" "INSERT INTO [$2] (id, nam, val) VALUES ($3, '$4', '$v');"
  else
    sqlite3 "$1" "UPDATE [$2] SET val='$v' WHERE nam='$4';"
  fi
}
loopback_settings() { # folder pty server_port heart_port
  local folder=$1 cfg conn i kv
  mkdir -p "$folder/config"
  cfg=$folder/config/config.db
  if [ ! -f "$cfg" ]; then
    kv_table "$cfg" config
    i=1
    for kv in StartFreq=10500 StopFreq=12000 Step=50 Freq=0 Decay=1 ASK=1 Volume=0.52 Tare=1040; do
      kv_set "$cfg" config $i "${kv%%=*}" "${kv#*=}"; i=$((i + 1))
    done
  fi
  kv_set "$cfg" config 9 Delay 0
  conn=$folder/config/conn.db
  if [ ! -f "$conn" ]; then
    kv_table "$conn" conn
    i=1
    for kv in Ip=127.0.0.1 Port=1502 SerialPort=COM8 Baud=115200 Parity=N Data_bit=8 Stop_bit=1 AutoRun=false \
              Time1=20 Time2=30; do
      kv_set "$conn" conn $i "${kv%%=*}" "${kv#*=}"; i=$((i + 1))
    done
  fi
  kv_set "$conn" conn 3 SerialPort "$2"
  kv_set "$conn" conn 2 Port "$3"
  kv_set "$conn" conn 15 HeartIp 127.0.0.1
  kv_set "$conn" conn 16 HeartPort "$4"
  kv_set "$conn" conn 20 CommandHosts 127.0.0.1
}
