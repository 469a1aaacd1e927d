#!/bin/sh
# A one-node Slurm cluster of its own in folder $1, for the farm test:
#   cluster.sh DIR start CTLD_PORT SLURMD_PORT    writes the key and the
#       configuration, starts munged, slurmctld and slurmd, waits until the
#       node takes jobs
#   cluster.sh DIR stop                            stops all three
# Everything (sockets, state, logs) stays in DIR; nothing of the machine's
# own Slurm or munge set-up is used or touched.
set -eu
dir=$1
cmd=$2
conf="$dir/slurm.conf"
export SLURM_CONF="$conf"
stop_pid() {
  [ -f "$1" ] || return 0
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || true
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null || true
}
case "$cmd" in
start)
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 711 "$dir/munge"
  head -c 1024 /dev/urandom > "$dir/munge/munge.key"
  chmod 600 "$dir/munge/munge.key"
  /usr/sbin/munged -f --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --log-file="$dir/log/munged.log" --pid-file="$dir/munge/munged.pid" \
    --seed-file="$dir/munge/seed" </dev/null >/dev/null 2>&1
  host=$(hostname -s)
  user=$(id -un)
  cat > "$conf" <<CONF
ClusterName=zvfarm
SlurmctldHost=$host
SlurmctldPort=$3
SlurmdPort=$4
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
SwitchType=switch/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=farm Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  /usr/sbin/slurmctld -f "$conf" </dev/null >/dev/null 2>&1
  /usr/sbin/slurmd -f "$conf" </dev/null >/dev/null 2>&1
  i=0
  until [ "$(sinfo -h -o %T 2>/dev/null)" = idle ]; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then
      echo "the node did not come up:"; sinfo 2>&1; tail -n 20 "$dir"/log/*.log
      exit 1
    fi
    sleep 0.1
  done
  ;;
stop)
  scontrol shutdown >/dev/null 2>&1 || true
  stop_pid "$dir/slurmd.pid"
  stop_pid "$dir/slurmctld.pid"
  stop_pid "$dir/munge/munged.pid"
  ;;
esac
