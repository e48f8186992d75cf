package p

func A() {}

func B(x int) (y int) {
	return x
}

func init() {}
