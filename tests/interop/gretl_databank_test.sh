# gretl reads the RATS databanks, PcGive pairs (.bn7 with its .in7) and EViews workfiles that
# the program writes, at three frequencies, value for value.
. "$2/common.sh"
need gretlcli gretl
for data in quarterly monthly annual; do
  cp "$HERE/$data.csv" .
  model_for "$data.csv" > "$data.txt"
  names=$(head -n 1 "$data.csv" | cut -d , -f 2- | tr ',' ' ')
  tarvolen "ModelOpen $data.txt" "DataOpen $data.csv" \
    "DataSave $data.rat" "DataSave $data.bn7" "DataSave $data.wf1"
  for format in rat bn7; do
    printf 'open %s\ndata %s\nstore %s\n' "$PWD/$data.$format" "$names" \
      "$PWD/gretl_$data.$format.csv" > read.inp
    gretlcli -b read.inp > read.out 2>&1 || { cat read.out; exit 1; }
    compare "$data.csv" "gretl_$data.$format.csv"
  done
  printf 'open %s\nstore %s %s\n' "$PWD/$data.wf1" "$PWD/gretl_$data.wf1.csv" "$names" > read.inp
  gretlcli -b read.inp > read.out 2>&1 || { cat read.out; exit 1; }
  compare "$data.csv" "gretl_$data.wf1.csv"
done
