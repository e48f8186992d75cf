package p

func Open() {
	if true {

func Next() {}

type After int
