package p

func A() {}

type T struct {
	X int
}
